// The targets that compile the shared precompiled headers (cmake/DravBuild.cmake, _drav_pch): the
// library one is a static library like the libraries that reuse its header, and the test ones
// (the plain one and its tiers with project headers) programs (GoogleMock's main) like the tests.
