# Helpers shared by the source folders. Each folder's CMakeLists.txt names its own sources, so a file is
# compiled only when it is listed and a new folder is one add_subdirectory() line in its parent.
#
# tarvik_plain_library(name SOURCES ... [DEPS ...]) builds the listed files (relative to the folder) into a
# static library that must not see Qt: it links only the libraries named in DEPS (other plain libraries),
# so a Qt include in such a folder fails to compile. A folder of headers only gives an INTERFACE library.
function(tarvik_plain_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    set(compiled ${ARG_SOURCES})
    list(FILTER compiled INCLUDE REGEX "\\.cpp$")
    if(compiled)
        add_library(${name} STATIC ${ARG_SOURCES})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE ${ARG_SOURCES})
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} ${scope} ${ARG_DEPS})
endfunction()

# tarvik_qt_library(name SOURCES ... [DEPS ...]) builds the listed files (and .qrc resources) into a static
# library that links Qt Widgets, Network and DBus, with moc and rcc.
function(tarvik_qt_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    add_library(${name} STATIC ${ARG_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Qt6::Widgets Qt6::Network Qt6::DBus)
endfunction()

# tarvik_bearer_library(name SOURCES ... [DEPS ...]) builds one bearer's folder as a plain library that may
# use the bearers' shared parts, and registers it for the application (TARVIK_BEARER_LIBRARIES).
function(tarvik_bearer_library name)
    cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
    tarvik_plain_library(${name} SOURCES ${ARG_SOURCES} DEPS ${ARG_DEPS} tarvik_bearers tarvik_link tarvik_core)
    set_property(GLOBAL APPEND PROPERTY TARVIK_BEARER_LIBRARIES ${name})
endfunction()
