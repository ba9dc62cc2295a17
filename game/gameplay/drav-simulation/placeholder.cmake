target_sources(drav_simulation PRIVATE src/placeholder.cpp)
