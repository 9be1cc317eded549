# The plug-in and its shared code. juce_add_plugin makes the static shared-code
# target `KavroDelay` that the formats, the tests and the tools all link, so the
# JUCE modules are compiled once. JUCE wraps it as VST3, AU and Standalone; the LV2
# is an entry of our own (plugin/lv2), which Linux hosts understand fully, and the
# VST3's audio callback is ours (plugin/vst3), so that it takes no lock.

set(KAVRO_JUCE_FORMATS ${KAVRO_FORMATS})
list(REMOVE_ITEM KAVRO_JUCE_FORMATS LV2)

juce_add_plugin(KavroDelay
  PRODUCT_NAME "KAVRO Delay"
  COMPANY_NAME "KAVRO Audio"
  COMPANY_WEBSITE "https://kavro.audio"
  # A URI: the LV2 metadata writes it as foaf:mbox <...>, where a bare address
  # would resolve as a file inside the bundle; VST3 hosts expect the mailto: form too.
  COMPANY_EMAIL "mailto:support@kavro.audio"
  BUNDLE_ID "audio.kavro.delay"
  VERSION ${PROJECT_VERSION}
  # Hosts store sessions under these codes and the URI: never change them.
  PLUGIN_MANUFACTURER_CODE Kavr
  PLUGIN_CODE Kdly
  # The AU's factory entry point is the prefix plus "Factory": KAVRO_DelayAUFactory.
  AU_EXPORT_PREFIX KAVRO_DelayAU
  FORMATS ${KAVRO_JUCE_FORMATS}
  IS_SYNTH FALSE
  NEEDS_MIDI_INPUT FALSE
  NEEDS_MIDI_OUTPUT FALSE
  IS_MIDI_EFFECT FALSE
  EDITOR_WANTS_KEYBOARD_FOCUS FALSE
  COPY_PLUGIN_AFTER_BUILD FALSE
  VST3_CATEGORIES Fx Delay
  AU_MAIN_TYPE kAudioUnitType_Effect)

file(GLOB KAVRO_PLUGIN_SOURCES CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/plugin/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/editor/*.cpp
  ${PROJECT_SOURCE_DIR}/plugin/uikit/*.cpp)
target_sources(KavroDelay PRIVATE ${KAVRO_PLUGIN_SOURCES})
target_include_directories(KavroDelay PUBLIC ${PROJECT_SOURCE_DIR}/plugin)

target_compile_definitions(KavroDelay
  PUBLIC
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_REPORT_APP_USAGE=0
    # The Standalone plays through JACK as well as ALSA (JUCE loads libjack when it
    # runs; building needs Debian's JACK headers).
    JUCE_JACK=1)

file(GLOB KAVRO_ART CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/resources/*.png)
if(KAVRO_ART)
  juce_add_binary_data(KavroArtData NAMESPACE KavroArt HEADER_NAME KavroArt.h SOURCES ${KAVRO_ART})
  # Linked into the VST3/LV2 shared objects.
  set_target_properties(KavroArtData PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_link_libraries(KavroDelay PRIVATE KavroArtData)
  target_compile_definitions(KavroDelay PUBLIC KAVRO_HAS_ART=1)
endif()

# Lets the master stages' reductions (peaks, power sums) vectorise. One section per
# function and datum, so the plug-in binaries leave out the JUCE code they never call
# (half their size).
target_compile_options(KavroDelay PRIVATE -fopenmp-simd -ffunction-sections -fdata-sections)

target_link_libraries(KavroDelay
  PUBLIC
    kavro_dsp
  PRIVATE
    juce::juce_audio_utils
    juce::juce_audio_processors
    juce::juce_audio_formats
    juce::juce_gui_basics
    juce::juce_recommended_config_flags
    juce::juce_recommended_warning_flags)

# JUCE modules are interface libraries whose sources compile into whoever links
# them. They are linked PRIVATE above so only the shared code compiles them; the
# tests and tools get the same headers and definitions from here. Which format a
# target builds is each format target's own definition (JUCE gives it one), so those
# stay out, as JUCE leaves them out of its own re-export, and so does JUCE's copy of
# the LV2 headers, which only its LV2 hosting needs: our LV2 entry uses Debian's.
target_include_directories(KavroDelay INTERFACE
  $<FILTER:$<TARGET_PROPERTY:KavroDelay,INCLUDE_DIRECTORIES>,EXCLUDE,/LV2_SDK>)
target_compile_definitions(KavroDelay INTERFACE
  $<FILTER:$<TARGET_PROPERTY:KavroDelay,COMPILE_DEFINITIONS>,EXCLUDE,^JucePlugin_Build_|^JUCE_SHARED_CODE>)

# The Standalone's application is ours (plugin/standalone): JACK first, the device remembered.
if(TARGET KavroDelay_Standalone)
  target_sources(KavroDelay_Standalone PRIVATE ${PROJECT_SOURCE_DIR}/plugin/standalone/StandaloneApp.cpp)
  target_compile_definitions(KavroDelay_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
endif()

if(TARGET KavroDelay_VST3)
  add_subdirectory(${PROJECT_SOURCE_DIR}/plugin/vst3 ${CMAKE_BINARY_DIR}/plugin/vst3)
endif()

if(LV2 IN_LIST KAVRO_FORMATS)
  add_subdirectory(${PROJECT_SOURCE_DIR}/plugin/lv2 ${CMAKE_BINARY_DIR}/plugin/lv2)
endif()
