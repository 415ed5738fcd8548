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

# ccache caches a unit that uses a precompiled header only when told to ignore the header's
# defines and time macros (the .gch itself is hashed). It is not told to ignore fresh header
# timestamps ("include_file_mtime", "include_file_ctime"): with those, a header edited while a
# build runs is stored under its new contents with an object compiled from the old ones, and later
# builds get that stale object (or a stale .gch) from the cache. The price is that a unit compiled
# in the same second as its .gch is not cached. Tests/Scripts/ccache_pch_test.py checks that a
# rebuild after a header change compiles the new header and that unchanged units are served.
set(HALMIRA_CCACHE_PCH_SLOPPINESS pch_defines,time_macros)
function(halmira_cache_with_pch target)
    if(HALMIRA_CCACHE)
        set_target_properties(${target} PROPERTIES CXX_COMPILER_LAUNCHER
            "${CMAKE_COMMAND};-E;env;CCACHE_BASEDIR=${CMAKE_SOURCE_DIR};CCACHE_SLOPPINESS=${HALMIRA_CCACHE_PCH_SLOPPINESS};${HALMIRA_CCACHE}")
    endif()
endfunction()

# Nearly every unit parses the same standard and base headers, about half of a library unit's
# compile time: each library, test suite and benchmark program compiles them once, ahead. A
# precompiled header only declares, so the code generated for each unit stays the same.
set(HALMIRA_COMMON_STD_HEADERS <atomic> <cstring> <functional> <string> <unordered_map> <vector>)
set(HALMIRA_COMMON_BASE_HEADERS <Core/Base/CArray.h> <Core/Base/CMemoryPool.h> <Core/Base/CString.h>)
set(HALMIRA_COMMON_OBJECT_HEADERS <ostream> <thread> <Core/Base/CError.h> <Core/Base/CMap.h>
    <Core/Objects/CObject.h>)

# The common headers a target can include, from the framework libraries it links: the standard
# ones always, the base ones from kel_core up, the object tree's from kel_audio up.
function(halmira_common_headers out)
    set(list ${HALMIRA_COMMON_STD_HEADERS})
    set(base FALSE)
    set(objects FALSE)
    foreach(library IN LISTS ARGN)
        if(library MATCHES "^(kel_core|kel_other)$")
            set(base TRUE)
        elseif(library MATCHES "^(kel_audio|kel_ui|halmira_host_fakes)$")
            set(base TRUE)
            set(objects TRUE)
        endif()
    endforeach()
    if(base)
        list(APPEND list ${HALMIRA_COMMON_BASE_HEADERS})
    endif()
    if(objects)
        list(APPEND list ${HALMIRA_COMMON_OBJECT_HEADERS})
    endif()
    set(${out} ${list} PARENT_SCOPE)
endfunction()

# A framework library's precompiled common headers, those its own level may include. Units
# built with options of their own (instruction sets, no contraction) keep reading the headers as
# text, as a header precompiled with other options would not be used for them anyway. Call after
# the sources' options are set.
function(halmira_library_headers target)
    halmira_common_headers(list ${target})
    target_precompile_headers(${target} PRIVATE ${list})
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        if(options)
            set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
    halmira_cache_with_pch(${target})
    halmira_batched_units(${target} 8)
endfunction()

# Test and benchmark units: what they check and time is library code, built at full optimisation;
# their own code (fixtures, references, gtest's macros, benchmark loops) only drives it. Most test
# units are compiled without optimisation, which halves their compile time and costs them nothing
# at run time, since their time goes to the library. Suites whose own code carries the work
# (reference transforms and filters computed sample by sample, long signal loops) say OPTIMISED
# and get -O1, as the benchmarks do: at -O0 they ran four times slower. Both levels keep calls
# real: the allocation and lock probes wrap malloc and pthread_mutex_lock at link time and the
# library code that calls them is not compiled here. Debug builds keep -O0 for the debugger.
function(halmira_checking_code target)
    cmake_parse_arguments(PARSE_ARGV 1 checking "OPTIMISED" "" "")
    if(checking_OPTIMISED)
        target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1>)
    else()
        target_compile_options(${target} PRIVATE -O0)
    endif()
    # At -O1 GCC inlines std::string's operator+ only halfway and then reports copies past the
    # end of the string's inline buffer that never happen; the libraries keep these warnings.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
    endif()
    halmira_cache_with_pch(${target})
endfunction()

# Units of one target share most of their headers (the framework's, gtest's): compiled several to
# a batch, each header is parsed and each inline function emitted once per batch instead of once
# per file, which more than halves a target's compile time. A test unit keeps its code in a
# namespace named after its file (nested in the helpers' namespace where it extends one), so
# file-local names and using-directives of one unit never meet those of another in a batch. A
# library unit's file-local names stay in its anonymous namespace, which a batch shares: no two
# library units of one batch may declare the same file-local name (a second definition would not
# compile, a second overload could be chosen in silence), define a macro they do not undefine, or
# leave a using-directive behind (scripts/check_file_locals.py, run by CTest, checks all three). A
# unit names itself in location lines by KEL_SOURCE, which the batch undefines after each unit.
# Units built with options of their own (instruction sets, no contraction) stay alone, as does a
# unit marked SKIP_UNITY_BUILD_INCLUSION.
# The batch files are our own rather than CMake's unity build: they include their units by paths
# relative to themselves, so a batch reads the same in every work tree and ccache (told the base
# folder) serves it across them. HALMIRA_BATCH_UNITS=OFF compiles every unit alone, which shows a
# unit that compiles only because a neighbour in its batch includes what it needs
# (scripts/check-units).
# In a batch every unit is an included file, and GCC then warns that gtest's test classes derive
# from the unit's file-local fixtures, which is what a test unit means to do.
option(HALMIRA_BATCH_UNITS "Compile the units of each library and test suite in batches" ON)
function(halmira_batched_units target size)
    if(NOT HALMIRA_BATCH_UNITS)
        return()
    endif()
    get_target_property(sources ${target} SOURCES)
    set(units)
    foreach(source IN LISTS sources)
        get_source_file_property(skip ${source} SKIP_UNITY_BUILD_INCLUSION)
        get_source_file_property(options ${source} COMPILE_OPTIONS)
        if(source MATCHES "\\.cpp$" AND NOT skip AND NOT options)
            list(APPEND units ${source})
        endif()
    endforeach()
    set(folder ${CMAKE_CURRENT_BINARY_DIR}/${target}.batches)
    set(batch 0)
    set(content "")
    set(inBatch 0)
    set(batches)
    list(LENGTH units total)
    set(index 0)
    foreach(unit IN LISTS units)
        file(RELATIVE_PATH relative ${folder} ${unit})
        string(APPEND content "#include \"${relative}\"\n#undef KEL_SOURCE\n")
        math(EXPR inBatch "${inBatch} + 1")
        math(EXPR index "${index} + 1")
        if(inBatch EQUAL size OR index EQUAL total)
            # Written only when it changes, so that a reconfigure rebuilds nothing.
            file(CONFIGURE OUTPUT ${folder}/batch-${batch}.cpp CONTENT "${content}" @ONLY)
            list(APPEND batches ${folder}/batch-${batch}.cpp)
            math(EXPR batch "${batch} + 1")
            set(content "")
            set(inBatch 0)
        endif()
    endforeach()
    if(units)
        set_source_files_properties(${units} PROPERTIES HEADER_FILE_ONLY ON)
        target_sources(${target} PRIVATE ${batches})
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
endfunction()

# The environment every test process runs in. glibc's allocator asks for transparent huge pages
# for its heap: the suites build and tear down editors, instances and bitmaps by the thousand, and
# with 4 KiB pages about a quarter of their time went to first-touch page faults (the harness's
# editor runs the tests start take four times fewer faults). How memory is laid out changes,
# nothing the code sees does. Blocks up to 32 MiB come from the heap rather than from mappings of
# their own, and the heap keeps what is freed: a test that makes and frees large buffers in a loop
# (FFT arrays, bitmaps, sound files) reuses memory instead of faulting fresh zeroed pages in each
# time. The harness's validate runs without it (Tests/CMakeLists.txt,
# HostValidateTest): a fault that compacts memory for a huge page can stall a render call, which
# its render-time check fails, as it should for a host's process.
# The harness's processes keep their measures of an instance's set-up in the build tree rather
# than in the user's cache folder.
set(HALMIRA_TEST_ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.hugetlb=1:glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456;HALMIRA_CACHE_DIR=${CMAKE_BINARY_DIR}/Testing/cache")
# Under ThreadSanitizer every test process, and the harness processes the tests start, reads the
# suppressions of reports that come from outside the project (Tests/tsan-suppressions.txt says
# which and why).
set(HALMIRA_SANITIZER_ENVIRONMENT "")
if(HALMIRA_SANITIZE MATCHES "thread")
    set(HALMIRA_SANITIZER_ENVIRONMENT "TSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/Tests/tsan-suppressions.txt")
    string(APPEND HALMIRA_TEST_ENVIRONMENT ";${HALMIRA_SANITIZER_ENVIRONMENT}")
endif()

# Where each test process writes its report (gtest's XML); scripts/test sums them into the count
# of tests passed and failed and names each failed test.
set(HALMIRA_TEST_REPORTS ${CMAKE_BINARY_DIR}/Testing/gtest)

# One test executable per folder of Tests/: every .cpp in it (and in the folders given after
# FOLDERS), linked with the given libraries. OPTIMISED compiles the suite's own code at -O1
# (halmira_checking_code). LABELS replaces the suite's own name as its CTest
# label; "slow" keeps a suite out of scripts/test. PCH_FROM names a suite whose precompiled header
# this one uses (the two must be compiled with the same options), so that the suites of one
# library parse their common headers once.
#
# CTest runs a suite as SHARDS processes (default 1), each running its share of the tests by
# gtest's own sharding, instead of one process per test: a process start costs as much as many of
# these tests. The tests of a shard share one process, so each must leave the process as it found
# it; scripts/test shuffles their order in CI to keep that honest. Tests that need a process of
# their own (death tests, tests of process-wide state) are named by gtest filter patterns after
# ISOLATED: each pattern's tests run in a process of their own, labelled "isolated" as well. No
# entry has a COST: CTest would then order by it for good and never by the times it measures,
# which start the longest processes first (a shard that holds one long test among short ones, a
# suite that grew). scripts/test seeds a fresh tree's times from Tests/test-costs.txt. A process's
# report is named after its CTest entry, as scripts/test_report.py finds it.
function(halmira_test_suite name dir)
    cmake_parse_arguments(PARSE_ARGV 2 suite "OPTIMISED" "SHARDS;PCH_FROM" "LABELS;ISOLATED;FOLDERS")
    set(sources)
    foreach(folder IN ITEMS ${dir} LISTS suite_FOLDERS)
        file(GLOB found CONFIGURE_DEPENDS ${folder}/*.cpp)
        list(APPEND sources ${found})
    endforeach()
    if(NOT sources)
        return()
    endif()
    add_executable(${name} ${sources})
    target_link_libraries(${name} PRIVATE ${suite_UNPARSED_ARGUMENTS} GTest::gtest GTest::gtest_main)
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/Tests)
    target_compile_definitions(${name} PRIVATE HALMIRA_TEST_DATA="${CMAKE_SOURCE_DIR}/Tests/Data")
    halmira_target_defaults(${name})
    if(suite_OPTIMISED)
        halmira_checking_code(${name} OPTIMISED)
    else()
        halmira_checking_code(${name})
    endif()
    # Every test unit starts by parsing gtest's headers and the common ones: once per suite.
    if(suite_PCH_FROM)
        target_precompile_headers(${name} REUSE_FROM ${suite_PCH_FROM})
    else()
        halmira_common_headers(common ${suite_UNPARSED_ARGUMENTS})
        target_precompile_headers(${name} PRIVATE <gtest/gtest.h> ${common})
    endif()
    halmira_batched_units(${name} 16)

    set(label ${name})
    if(suite_LABELS)
        set(label ${suite_LABELS})
    endif()
    set(shards 1)
    if(suite_SHARDS)
        set(shards ${suite_SHARDS})
    endif()
    # The shards leave out the isolated tests.
    set(filter "")
    if(suite_ISOLATED)
        list(JOIN suite_ISOLATED ":" patterns)
        set(filter "--gtest_filter=-${patterns}")
    endif()
    math(EXPR last "${shards} - 1")
    foreach(index RANGE ${last})
        math(EXPR number "${index} + 1")
        set(test "${name}-${number}of${shards}")
        if(shards EQUAL 1)
            set(test ${name})
        endif()
        add_test(NAME ${test}
                 COMMAND ${name} ${filter} --gtest_output=xml:${HALMIRA_TEST_REPORTS}/${test}.xml
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${test} PROPERTIES LABELS "${label}"
                             ENVIRONMENT "${HALMIRA_TEST_ENVIRONMENT};GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
    endforeach()
    foreach(pattern IN LISTS suite_ISOLATED)
        set(test "${name}-${pattern}")
        string(REGEX REPLACE "[^A-Za-z0-9_.-]" "_" report "${test}")
        add_test(NAME ${test}
                 COMMAND ${name} --gtest_filter=${pattern}
                         --gtest_output=xml:${HALMIRA_TEST_REPORTS}/${report}.xml
                 WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
        set_tests_properties(${test} PROPERTIES LABELS "${label};isolated" ENVIRONMENT "${HALMIRA_TEST_ENVIRONMENT}")
    endforeach()
endfunction()

# The resource table the build embeds into the plug-in (the product's definitions, fonts, image
# sets, bank and defaults), for the test and benchmark programs that start the application with
# it: compiled once for all of them, since each copy is over a megabyte of initialisers.
function(halmira_use_resources target)
    if(NOT TARGET halmira_checking_resources)
        add_library(halmira_checking_resources OBJECT ${HALMIRA_RESOURCE_DIR}/HalmiraResources.cpp)
        target_include_directories(halmira_checking_resources PRIVATE ${CMAKE_SOURCE_DIR}/Sources)
        halmira_target_defaults(halmira_checking_resources)
        halmira_checking_code(halmira_checking_resources)
    endif()
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:halmira_checking_resources>)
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
    halmira_checking_code(${name} OPTIMISED)
    halmira_common_headers(common ${ARGN})
    target_precompile_headers(${name} PRIVATE <benchmark/benchmark.h> ${common})
    halmira_batched_units(${name} 16)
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
