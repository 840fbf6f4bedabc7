# Helpers shared by the source folders.
#
# tarvik_plain_library(name folder [DEPS ...]) builds the .cpp files directly in <folder> into a static
# library that must not see Qt: it links only the libraries named in DEPS (other plain libraries), so a Qt
# include in such a folder fails to compile.
function(tarvik_plain_library name folder)
    cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS ${folder}/*.cpp)
    if(sources)
        add_library(${name} STATIC ${sources})
        set(scope PUBLIC)
    else()
        add_library(${name} INTERFACE)  # headers only, so far
        set(scope INTERFACE)
    endif()
    target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} ${scope} ${ARG_DEPS})
endfunction()

# tarvik_qt_library(name folder... [DEPS ...]) builds the .cpp files of the given folders into a static
# library that links Qt Widgets, Network and DBus.
function(tarvik_qt_library name)
    cmake_parse_arguments(ARG "" "" "FOLDERS;DEPS;EXTRA" ${ARGN})
    set(sources)
    foreach(folder ${ARG_FOLDERS})
        file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.h)
        list(APPEND sources ${found})
    endforeach()
    add_library(${name} STATIC ${sources} ${ARG_EXTRA})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTORCC ON)
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS} Qt6::Widgets Qt6::Network Qt6::DBus)
endfunction()
