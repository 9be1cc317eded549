# The real-time check from each format's entry point, on the built binaries: the
# executable exports the counting hooks, so the plug-in's own calls land in them.
if(TARGET KavroDelay_LV2 AND TARGET KavroDelay_VST3)
  add_executable(kavro_rt_entry_tests EntryPointTests.cpp AllocHooks.cpp main.cpp
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK/pluginterfaces/base/funknown.cpp)
  add_dependencies(kavro_rt_entry_tests KavroDelay_LV2 KavroDelay_VST3)
  set_target_properties(kavro_rt_entry_tests PROPERTIES ENABLE_EXPORTS ON)
  target_include_directories(kavro_rt_entry_tests PRIVATE ${PROJECT_SOURCE_DIR}/plugin
    ${JUCE_MODULES_DIR}/juce_audio_processors/format_types/VST3_SDK)
  target_compile_definitions(kavro_rt_entry_tests PRIVATE
    KAVRO_LV2_BINARY="$<TARGET_FILE:KavroDelay_LV2>"
    KAVRO_VST3_BINARY="$<TARGET_FILE:KavroDelay_VST3>")
  target_link_libraries(kavro_rt_entry_tests PRIVATE KavroDelay PkgConfig::LV2 GTest::gtest ${CMAKE_DL_LIBS})
  gtest_discover_tests(kavro_rt_entry_tests DISCOVERY_MODE PRE_TEST)
endif()
