# One subsystem = two libraries: kavrel_<name> holds the logic (no widgets),
# kavrel_<name>_gui holds its windows (files under gui/). Sources are picked up
# by folder so that adding a file needs no edit here.
function(kavrel_add_subsystem name)
    cmake_parse_arguments(ARG "" "" "CORE_DEPS;GUI_DEPS;CORE_QT;GUI_QT" ${ARGN})
    file(GLOB core_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                         ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
    file(GLOB gui_src CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h
                                        ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.qrc)
    set(core kavrel_${name})
    set(gui kavrel_${name}_gui)
    list(FILTER core_src EXCLUDE REGEX "\\.h$|\\.qrc$")
    if(core_src)
        file(GLOB core_all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
                                             ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
        add_library(${core} STATIC ${core_all})
        target_link_libraries(${core} PUBLIC ${ARG_CORE_DEPS} Qt6::Core ${ARG_CORE_QT})
        set(scope PUBLIC)
    else()
        add_library(${core} INTERFACE)
        target_link_libraries(${core} INTERFACE ${ARG_CORE_DEPS})
        set(scope INTERFACE)
    endif()
    list(FILTER gui_src EXCLUDE REGEX "\\.h$|\\.ui$|\\.qrc$")
    if(gui_src)
        file(GLOB gui_all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.h
                                            ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.ui ${CMAKE_CURRENT_SOURCE_DIR}/gui/*.qrc)
        add_library(${gui} STATIC ${gui_all})
        target_link_libraries(${gui} PUBLIC ${core} ${ARG_GUI_DEPS} Qt6::Widgets Qt6::PrintSupport ${ARG_GUI_QT})
        set_target_properties(${gui} PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_CURRENT_SOURCE_DIR}/gui)
    else()
        add_library(${gui} INTERFACE)
        target_link_libraries(${gui} INTERFACE ${core} ${ARG_GUI_DEPS} Qt6::Widgets Qt6::PrintSupport)
    endif()
endfunction()

# A QtTest executable registered with ctest; GUI tests run on the offscreen platform.
function(kavrel_add_test name)
    cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
    add_executable(${name} ${ARG_SOURCES})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} Qt6::Test)
    set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;KAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};KAVREL_BINARY_DIR=${CMAKE_BINARY_DIR}"
        TIMEOUT 300)
endfunction()

# Runs an already added test a second time with its databases on a throw-away
# PostgreSQL server (the test starts the server itself).
function(kavrel_add_server_test name)
    add_test(NAME ${name}_server COMMAND ${name})
    set_tests_properties(${name}_server PROPERTIES
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LANG=C.UTF-8;KAVREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};KAVREL_BINARY_DIR=${CMAKE_BINARY_DIR};KAVREL_TEST_BACKEND=server"
        TIMEOUT 300)
endfunction()
