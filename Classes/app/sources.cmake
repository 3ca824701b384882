# Sources of Classes/app: start-up (shell.cmake) and the phone's native methods.

# The phone library's native methods: only in libtenrooms.so (Classes/CMakeLists.txt).
set(PHONE_SOURCES app/PhoneEntry.cpp)
