# The plug-in's own code, the engine and the unit tests once more under each sanitizer, in the
# same build: they link the JUCE modules the plug-in build already compiled, uninstrumented, so
# JUCE does not compile again (instrumenting it too costs twenty minutes and more per sanitizer,
# which tools/run-sanitized-tests.sh spends for the plug-in binaries as well).
get_target_property(quoramel_engine_sources quoramel_engine SOURCES)
list(TRANSFORM quoramel_engine_sources PREPEND "${CMAKE_SOURCE_DIR}/engine/")
set(quoramel_render_sources
    ${CMAKE_SOURCE_DIR}/support/OfflineRender.cpp
    ${CMAKE_SOURCE_DIR}/support/RenderOptions.cpp)

function(quoramel_add_sanitized_tests kind sources unitFilter stressFilter)
    if(kind STREQUAL "address")
        set(flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
        set(environment "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
    else()
        set(flags -fsanitize=thread -fno-omit-frame-pointer -O1)
        set(environment "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1")
    endif()

    # The plug-in code, the engine (without its AVX2 clones, whose resolvers run before the
    # sanitizer's runtime is ready) and the offline host.
    set(code quoramel_code_${kind})
    add_library(${code} STATIC ${QUORAMEL_CODE_SOURCES} ${QUORAMEL_LIVE_SOURCES} ${quoramel_engine_sources}
                ${quoramel_render_sources})
    target_compile_options(${code} PRIVATE ${flags} -ffp-contract=fast)
    target_compile_definitions(${code} PUBLIC
        $<TARGET_PROPERTY:Quoramel,COMPILE_DEFINITIONS>
        QUORAMEL_SANITIZED=1 QUORAMEL_ENGINE_CHECKS=1)
    target_include_directories(${code} PUBLIC
        ${CMAKE_SOURCE_DIR}
        ${CMAKE_SOURCE_DIR}/engine
        $<TARGET_PROPERTY:Quoramel,INCLUDE_DIRECTORIES>)
    target_link_libraries(${code} PUBLIC Quoramel QuoramelBinaryData)
    add_dependencies(${code} QuoramelBinaryData)
    # JUCE's headers are most of each file's compile time: parse them once per library.
    target_precompile_headers(${code} PRIVATE
        <juce_audio_processors/juce_audio_processors.h> <juce_dsp/juce_dsp.h>)

    set(tests quoramel_tests_${kind})
    add_executable(${tests} ${sources})
    target_compile_options(${tests} PRIVATE ${flags})
    target_link_options(${tests} PRIVATE ${flags})
    target_link_libraries(${tests} PRIVATE ${code} GTest::gtest)
    target_compile_definitions(${tests} PRIVATE
        QUORAMEL_RENDER_PATH="$<TARGET_FILE:quoramel-render>"
        QUORAMEL_REFERENCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}/reference"
        QUORAMEL_PICTURES_DIR="${CMAKE_SOURCE_DIR}/docs/images")
    add_dependencies(${tests} quoramel-render)
    target_precompile_headers(${tests} PRIVATE
        <juce_audio_processors/juce_audio_processors.h> <juce_dsp/juce_dsp.h> <gtest/gtest.h>)

    # The unit tests in two shards, so that both cores work, and a short stress.
    foreach(shard 0 1)
        add_test(NAME Sanitizer.${kind}.Unit.${shard} COMMAND ${tests} --gtest_brief=1 --gtest_filter=${unitFilter})
        set_tests_properties(Sanitizer.${kind}.Unit.${shard} PROPERTIES
            ENVIRONMENT "${environment};GTEST_TOTAL_SHARDS=2;GTEST_SHARD_INDEX=${shard}"
            FAIL_REGULAR_EXPRESSION "${QUORAMEL_TEST_FAILURES}|Sanitizer|runtime error"
            LABELS "sanitizer" TIMEOUT 1800)
    endforeach()
    add_test(NAME Sanitizer.${kind}.Stress COMMAND ${tests} --gtest_brief=1
        "--gtest_filter=${stressFilter}")
    set_tests_properties(Sanitizer.${kind}.Stress PROPERTIES
        ENVIRONMENT "${environment}"
        FAIL_REGULAR_EXPRESSION "${QUORAMEL_TEST_FAILURES}|Sanitizer|runtime error"
        LABELS "sanitizer" TIMEOUT 1800)
endfunction()

# AddressSanitizer and UndefinedBehaviorSanitizer judge every unit test but the host-condition
# grid, the bad samples (NaN, infinities, 1e30) included; the stress is the grid in one mode.
quoramel_add_sanitized_tests(address "${QUORAMEL_UNIT_TEST_SOURCES}"
    "-EverySource/HostConditions.EveryRate*:Threads.*"
    "EverySource/HostConditions.EveryRate*/SIDECHAIN:Threads.*")

# The engine's own tests under the same two: they hold the kernels' buffer-edge cases. The
# engine is compiled again with them, as above without its AVX2 clones.
get_target_property(engine_test_sources quoramel_engine_tests SOURCES)
list(TRANSFORM engine_test_sources PREPEND "${CMAKE_CURRENT_SOURCE_DIR}/engine/")
add_executable(quoramel_engine_tests_address ${engine_test_sources} ${quoramel_engine_sources})
target_compile_options(quoramel_engine_tests_address PRIVATE
    -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1 -ffp-contract=fast)
target_link_options(quoramel_engine_tests_address PRIVATE -fsanitize=address,undefined)
target_compile_definitions(quoramel_engine_tests_address PRIVATE QUORAMEL_SANITIZED=1 QUORAMEL_BASELINE_ONLY=0 QUORAMEL_ENGINE_CHECKS=1)
target_include_directories(quoramel_engine_tests_address PRIVATE ${CMAKE_SOURCE_DIR}/engine)
target_link_libraries(quoramel_engine_tests_address PRIVATE GTest::gtest_main)
add_test(NAME Sanitizer.address.Engine COMMAND quoramel_engine_tests_address --gtest_brief=1)
set_tests_properties(Sanitizer.address.Engine PROPERTIES
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:halt_on_error=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1"
    FAIL_REGULAR_EXPRESSION "Sanitizer|runtime error" LABELS "sanitizer" TIMEOUT 1800)

# ThreadSanitizer can only find races between threads: it gets the tests where the audio thread
# meets the message thread's timer (source switches, transport, automation), and as its stress
# the session's threads all at once.
quoramel_add_sanitized_tests(thread
    "AllocationCounter.cpp;AutomationStormTests.cpp;RealTimeTests.cpp;SourceSelectionTests.cpp;TransportTests.cpp;ThreadingTests.cpp;TestMain.cpp"
    "-Threads.*" "Threads.*")
