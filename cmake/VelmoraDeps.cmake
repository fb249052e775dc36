# Finds the third-party libraries once, so that module tables can name their targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(ZLIB REQUIRED)
find_package(PNG REQUIRED)
find_package(JPEG REQUIRED)
find_package(Freetype REQUIRED)
find_package(Fontconfig REQUIRED)
find_package(Boost 1.74 REQUIRED)
find_package(Lua51 REQUIRED)
find_package(SDL2 CONFIG REQUIRED)
find_package(OpenGL COMPONENTS OpenGL EGL)
pkg_check_modules(EPOXY IMPORTED_TARGET epoxy)
pkg_check_modules(OGGVORBIS REQUIRED IMPORTED_TARGET vorbisfile vorbisenc vorbis ogg)
pkg_check_modules(THEORA REQUIRED IMPORTED_TARGET theoraenc theoradec)
pkg_check_modules(GNUTLS REQUIRED IMPORTED_TARGET gnutls)
# Full-window movies; without FFmpeg the engine builds and refuses every movie.
pkg_check_modules(FFMPEG IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)

# LuaSocket's core is linked statically and opened into the engine's state by hand: its
# shared module would be loaded by file name from outside the game.
find_library(LUASOCKET_LIBRARY NAMES liblua5.1-socket.a REQUIRED)
add_library(velmora_lua INTERFACE)
target_include_directories(velmora_lua SYSTEM INTERFACE ${LUA_INCLUDE_DIR})
target_link_libraries(velmora_lua INTERFACE ${LUASOCKET_LIBRARY} ${LUA_LIBRARIES})
