# ruvanta_test_program(<target>)
# Marks an executable as a test program: in ThreadSanitizer builds it gets
# the clone() shim that keeps the sanitizer's view of the parent intact when
# it starts children.
function(ruvanta_test_program target)
    if(RUVANTA_TSAN)
        target_link_libraries(${target} PRIVATE tsanclone)
    endif()
endfunction()

# The sanitizers' settings of every test. ThreadSanitizer ignores the
# accesses inside libraries built without it (Qt, glib, glibc) but still
# follows their locks. Nothing is suppressed: a report that is no race
# would get a suppressions file here saying why (readable by every user:
# tst_startup runs the program as a plain user).
#
# intercept_tls_get_addr=0: GCC 12's sanitizer runtime takes a dynamic TLS
# block that starts 16 bytes into a page for one with the header of glibc
# before 2.25, reads a false start and size from the two words before it,
# and the leak check's tracer then dies on that range at exit ("Tracer
# caught signal 11"). Whether a block lands there depends on the heap, so
# the crash came and went. glibc allocates these blocks with malloc and
# keeps them in the thread's vector, so the leak check still sees what
# they hold without the interceptor.
set(RUVANTA_TEST_SANITIZER_OPTIONS
    "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0"
    "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
    "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tools/lsan.supp"
    "TSAN_OPTIONS=ignore_noninstrumented_modules=1")

# ruvanta_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [FIXTURES <fixtures...>] [TIMEOUT <seconds>])
# Builds a QtTest executable and registers it with CTest. GUI tests run on
# the offscreen platform; sanitizer reports end the test.
function(ruvanta_add_test name)
    cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
    add_executable(${name} ${T_SOURCES})
    set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
    target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS} testsupport)
    ruvanta_test_program(${name})
    add_test(NAME ${name} COMMAND ${name})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${name} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        LABELS "${T_LABELS}"
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;${RUVANTA_TEST_SANITIZER_OPTIONS}")
    if(T_FIXTURES)
        set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
endfunction()
