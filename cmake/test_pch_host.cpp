// The target that compiles the tests' precompiled header (cmake/DravBuild.cmake, _drav_test_pch);
// GoogleMock's main makes it a program like the tests that reuse the header.
