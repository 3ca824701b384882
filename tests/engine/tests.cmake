# Engine tests, one executable per module.
