# Game tests, one executable per subsystem.
