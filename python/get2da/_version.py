# The project's version (CMakeLists.txt checks at configure time that they agree).
__version__ = "1.0.0"
