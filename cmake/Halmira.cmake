# Shared build settings for every target of our own.

set(HALMIRA_WARNINGS -Wall -Wextra)

if(HALMIRA_SANITIZE)
    set(HALMIRA_SANITIZE_FLAGS -fsanitize=${HALMIRA_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
    add_compile_options(${HALMIRA_SANITIZE_FLAGS})
    add_link_options(${HALMIRA_SANITIZE_FLAGS})
    # Sanitizer builds keep the KEL_ASSERT precondition checks, whatever the build type.
    add_compile_definitions(HALMIRA_SANITIZED=1)
    if(HALMIRA_SANITIZE MATCHES "address")
        add_compile_definitions(HALMIRA_ASAN=1)
    endif()
    if(HALMIRA_SANITIZE MATCHES "thread")
        add_compile_definitions(HALMIRA_TSAN=1)
    endif()
endif()

function(halmira_target_defaults target)
    target_compile_options(${target} PRIVATE ${HALMIRA_WARNINGS})
endfunction()

# Code that goes into the plug-in library: no symbol leaves it but the entry points, and no
# symbol may be unique, or dlclose would never unload the library.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fno-gnu-unique HALMIRA_HAS_NO_GNU_UNIQUE)
function(halmira_plugin_code target)
    target_compile_options(${target} PRIVATE -fvisibility=hidden -fvisibility-inlines-hidden)
    if(HALMIRA_HAS_NO_GNU_UNIQUE)
        target_compile_options(${target} PRIVATE -fno-gnu-unique)
    endif()
endfunction()

# One static library of the framework: every .cpp under the calling folder (sub-folders
# included), headers included as "Folder/Sub/Name.h" from Sources/, linked with the given
# libraries. The libraries below it are PUBLIC, so a dependency always points downwards.
function(halmira_framework_library name)
    file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/Sources)
    target_link_libraries(${name} PUBLIC ${ARGN})
    halmira_target_defaults(${name})
    halmira_plugin_code(${name})
endfunction()

# One test executable per folder of Tests/: every .cpp in it, linked with the given libraries.
# LABELS replaces the suite's own name as its CTest label; "slow" keeps a suite out of scripts/test.
function(halmira_test_suite name dir)
    cmake_parse_arguments(PARSE_ARGV 2 suite "" "" "LABELS")
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${suite_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
    target_compile_definitions(${name} PRIVATE HALMIRA_TEST_DATA="${CMAKE_SOURCE_DIR}/Tests/Data")
    halmira_target_defaults(${name})
    # The discovered tests take one label (a list would be split into separate properties):
    # the suite's name, or the label given.
    set(label ${name})
    if(suite_LABELS)
        set(label ${suite_LABELS})
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                         PROPERTIES LABELS ${label})
endfunction()

# One benchmark executable per folder of Bench/.
function(halmira_bench_suite name dir)
    file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${ARGN} benchmark::benchmark benchmark::benchmark_main)
    # Benchmarks share the gtest-free helpers of Tests/Support (the temporary folder).
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
    halmira_target_defaults(${name})
endfunction()

# Compiles a definition written as XML (Product/*.xml) into the compact form at build time.
function(halmira_compile_definition source output)
    add_custom_command(OUTPUT ${output}
                       COMMAND halmira-tool defs compile ${source} ${output}
                       DEPENDS halmira-tool ${source}
                       COMMENT "Compiling definition ${source}"
                       VERBATIM)
endfunction()

# Generates the C++ source of a resource table named table from NAME=FILE pairs, in the order
# given (the order of the table).
function(halmira_embed_resources output table)
    set(files)
    foreach(pair IN LISTS ARGN)
        string(FIND "${pair}" "=" eq)
        math(EXPR start "${eq} + 1")
        string(SUBSTRING "${pair}" ${start} -1 file)
        list(APPEND files ${file})
    endforeach()
    add_custom_command(OUTPUT ${output}
                       COMMAND halmira-tool embed ${output} ${table} ${ARGN}
                       DEPENDS halmira-tool ${files}
                       COMMENT "Embedding resources into ${output}"
                       VERBATIM)
endfunction()
