# Start-up: the privilege decision, the relaunch as root and the lock.
dv_add_test(startup_test SOURCES startup_test.cpp proxy_choice_test.cpp LIBS dv_startup
  LABELS installer)

if(DV_GUI)
  find_package(X11 REQUIRED)
  # The installer program with a stand-in installation road handed in by its
  # own entry point, so that the start-up roads run as a whole program
  # whatever state the road is in.
  add_executable(startup_stub_setup startup_stub_main.cpp)
  target_link_libraries(startup_stub_setup PRIVATE dv_program dv_gui)

  add_library(dv_guarded_display STATIC guarded_display.cpp)
  target_link_libraries(dv_guarded_display PUBLIC dv_test_support X11::X11)

  dv_add_test(startup_roads_test SOURCES startup_roads_test.cpp ../gui/xvfb_env.cpp
    LIBS X11::X11 dv_test_support dv_guarded_display LABELS gui)
  target_include_directories(startup_roads_test PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_definitions(startup_roads_test PRIVATE
    DV_STARTUP_PROGRAM="$<TARGET_FILE:startup_stub_setup>")
  add_dependencies(startup_roads_test startup_stub_setup)

  # The root road of the real installer program.
  if(TARGET diroverizo-setup)
    dv_add_test(startup_program_test SOURCES startup_roads_test.cpp ../gui/xvfb_env.cpp
      LIBS X11::X11 dv_test_support dv_guarded_display LABELS gui)
    target_include_directories(startup_program_test PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_definitions(startup_program_test PRIVATE DV_ROOT_ROAD_ONLY
      DV_STARTUP_PROGRAM="$<TARGET_FILE:diroverizo-setup>")
    add_dependencies(startup_program_test diroverizo-setup)
  endif()

endif()

# The instance lock (one installer at a time).
dv_add_test(instance_lock_test SOURCES instance_lock_test.cpp
  LIBS dv_startup dv_test_support LABELS installer)

if(DV_GUI)
  # The display grant against an X server with access control.
  dv_add_test(display_grant_test SOURCES display_grant_test.cpp
    LIBS dv_display_grant dv_guarded_display LABELS installer gui)
endif()
