target_sources(drav_gameplay PRIVATE src/shared_enums.cpp)
