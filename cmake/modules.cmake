# One static library per subsystem: every .cpp of src/<name>/ goes into tolvikar_<name>.
# Headers are included as "<name>/<file>.h" from src/.
function(tolvikar_module name)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/${name}/*.cpp)
    list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")  # the program entry is the executable's own
    if(sources)
        add_library(tolvikar_${name} STATIC ${sources})
        target_include_directories(tolvikar_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(tolvikar_${name} PUBLIC ${ARGN})
    else()
        add_library(tolvikar_${name} INTERFACE)
        target_include_directories(tolvikar_${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
        target_link_libraries(tolvikar_${name} INTERFACE ${ARGN})
    endif()
endfunction()

# A test binary per folder of tests/: every .cpp of tests/<name>/, run through CTest.
function(tolvikar_test name)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/${name}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(tests_${name} ${sources})
    target_include_directories(tests_${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_libraries(tests_${name} PRIVATE ${ARGN} GTest::gtest GTest::gtest_main)
    target_compile_definitions(tests_${name} PRIVATE
        TOLVIKAR_SHARED_DIR="${TOLVIKAR_SHARED_DIR}")
    gtest_discover_tests(tests_${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 600)
endfunction()

# A fixture writer of tests/support/<name>/: every .cpp there into support_<name>.
function(tolvikar_support name)
    file(GLOB sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/support/${name}/*.cpp)
    if(sources)
        add_library(support_${name} STATIC ${sources})
        target_include_directories(support_${name} PUBLIC ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(support_${name} PUBLIC ${ARGN})
    else()
        add_library(support_${name} INTERFACE)
        target_include_directories(support_${name} INTERFACE ${PROJECT_SOURCE_DIR}/tests)
        target_link_libraries(support_${name} INTERFACE ${ARGN})
    endif()
endfunction()
