# Host audio: the OpenAL context and sound handles, the decoded-sound registry over libsndfile
# (WAV) and libmpg123 (MP3), the audio residency tables and the application audio capture.
pkg_check_modules(DRAV_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
pkg_check_modules(DRAV_MPG123 REQUIRED IMPORTED_TARGET libmpg123)

target_sources(drav_native PRIVATE
    src/audio/application_audio.cpp
    src/audio/audio_residency_tables.cpp
    src/audio/pcm_decoder.cpp
    src/audio/sound_registry.cpp)
target_link_libraries(drav_native PRIVATE PkgConfig::DRAV_SNDFILE PkgConfig::DRAV_MPG123)
