# Loaded after CMake's platform files (which put import libraries .dll.a
# first): only static archives are found, so nothing links a DLL.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
