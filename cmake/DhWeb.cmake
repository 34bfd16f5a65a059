# The web build (emcmake cmake -DDH_WEB=ON; see scripts/build-web): the engine with its web
# backends, the game folders, the host side for the browser and the page's main, compiled to
# WebAssembly. No tests, server, SDL, libcurl, JNI or SQLite: those have web stand-ins or no
# place in a page.
# A page runs on one thread (no SharedArrayBuffer needed): the game's only worker threads, the
# socket and HTTP ones, are the browser's WebSocket and fetch here.
add_library(Threads::Threads INTERFACE IMPORTED)

set(DH_WEB_COMPAT ${CMAKE_SOURCE_DIR}/engine/web/compat)
set(DH_STB_INCLUDE /usr/include/stb CACHE PATH "Debian's stb single-file libraries")

# ---- engine ----
file(GLOB_RECURSE eng_core_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/*.cpp)
list(FILTER eng_core_srcs EXCLUDE REGEX "/engine/(services|web)/")
# SDL2_ttf, SDL_Renderer and libpng have web stand-ins; the canvas itself is kept.
list(FILTER eng_core_srcs EXCLUDE REGEX "/gfx/(SdlRenderer|SdlBatcher|SdlTextureCache|SdlLabelCache|SdlLetterbox|SdlOcclusionPass|SdlCanvasPresenter|SdlFontLibrary|SdlFontMetrics|Image)\\.cpp$")
file(GLOB web_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/web/*.cpp ${DH_WEB_COMPAT}/*.cpp)
add_library(eng_core STATIC ${eng_core_srcs} ${web_srcs})
target_include_directories(eng_core PUBLIC ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
# compat/ goes after the checkout so "SDL.h" and "pugixml.hpp" resolve to the stand-ins.
target_include_directories(eng_core PUBLIC ${DH_WEB_COMPAT})
target_include_directories(eng_core SYSTEM PRIVATE ${DH_STB_INCLUDE})
set_source_files_properties(${CMAKE_SOURCE_DIR}/engine/core/ResourcePath.cpp
  PROPERTIES COMPILE_DEFINITIONS DH_ASSETS_DIR="/assets")
dh_warnings(eng_core)
# The software canvas blends four pixels at a time with WebAssembly SIMD (every current browser).
set_source_files_properties(${CMAKE_SOURCE_DIR}/engine/gfx/SdlCanvas.cpp PROPERTIES COMPILE_OPTIONS -msimd128)

file(GLOB_RECURSE eng_services_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/engine/services/*.cpp)
list(FILTER eng_services_srcs EXCLUDE REGEX "/services/(SdlMixerAudio|HttpClient)\\.cpp$")
add_library(eng_services STATIC ${eng_services_srcs})
target_link_libraries(eng_services PUBLIC eng_core)
dh_warnings(eng_services)
# The web HTTP client and audio live in engine/web (eng_core) but belong to the services layer.
target_link_libraries(eng_core PUBLIC eng_services)

# ---- game ----
foreach(folder IN LISTS DH_GAME_FOLDERS)
  add_subdirectory(src/${folder})
endforeach()
# No JNI in a page; the socket worker thread is replaced by the browser's WebSocket.
function(dh_web_drop_sources target regex)
  get_target_property(srcs ${target} SOURCES)
  list(FILTER srcs EXCLUDE REGEX "${regex}")
  set_property(TARGET ${target} PROPERTY SOURCES ${srcs})
endfunction()
dh_web_drop_sources(dh_platform "/(JniEnv|JniHostBridge|NativeEntryPoints)\\.cpp$")
dh_web_drop_sources(dh_net "/CSockClientImpl\\.cpp$")

# ---- host side and the page's main ----
add_subdirectory(host/desktop)
# The page opens links in a tab of its own (host/web/WebLinkOpener.cpp), no process.
dh_web_drop_sources(dh_host_desktop "/DesktopLinkOpener\\.cpp$")
file(GLOB web_host_srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/host/web/*.cpp)
add_library(dh_host_web STATIC ${web_host_srcs})
target_link_libraries(dh_host_web PUBLIC dh_host_desktop dh_net dh_platform eng_services)
dh_warnings(dh_host_web)

get_property(game_libs GLOBAL PROPERTY DH_GAME_LIBS)
add_executable(doubleheader_web
  ${CMAKE_SOURCE_DIR}/app/web/WebMain.cpp
  ${CMAKE_SOURCE_DIR}/app/RunnerWiring.cpp
  ${CMAKE_SOURCE_DIR}/app/ScriptRunner.cpp
  ${CMAKE_SOURCE_DIR}/app/ScriptParser.cpp
  ${CMAKE_SOURCE_DIR}/app/SessionRecorder.cpp)
set_target_properties(doubleheader_web PROPERTIES OUTPUT_NAME doubleheader SUFFIX ".js")
target_include_directories(doubleheader_web PRIVATE ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/src)
target_link_libraries(doubleheader_web PRIVATE dh_host_web ${game_libs} ${game_libs} dh_host_desktop
                      eng_services eng_core)
dh_warnings(doubleheader_web)
set(DH_WEB_ASSETS ${DH_ASSETS_DIR})
target_link_options(doubleheader_web PRIVATE
  "SHELL:--preload-file ${DH_WEB_ASSETS}@/assets"
  "SHELL:-s ALLOW_MEMORY_GROWTH=1"
  "SHELL:-s FETCH=1"
  "SHELL:-s EXIT_RUNTIME=0"
  "SHELL:-s FORCE_FILESYSTEM=1"
  "SHELL:-s MODULARIZE=0"
  "SHELL:-s ENVIRONMENT=web"
  "SHELL:-s MIN_WEBGL_VERSION=2"
  "SHELL:-s MAX_WEBGL_VERSION=2"
  "SHELL:-s EXPORTED_RUNTIME_METHODS=[FS,IDBFS,ccall,UTF8ToString,stringToUTF8,lengthBytesUTF8]"
  "SHELL:-s EXPORTED_FUNCTIONS=[_main,_malloc,_free]"
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/app/web/page-pre.js"
  -lidbfs.js -lwebsocket.js -lGL)
set_property(TARGET doubleheader_web APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/assets/manifest.json
  ${CMAKE_SOURCE_DIR}/app/web/page-pre.js)
