# The build for Linux, the top-level configuration: the four programs over
# the stand-in PC with the Linux host (linux/) and the Linux assembly
# (linuxmain/), in build/bin beside picdl-camera (picdl-camera/).

# Hardened as a distribution builds its programs: the checked forms of the
# C library's string and memory calls where the sizes are known, and every
# symbol bound at start so that the relocated tables can be read-only. Not
# under the sanitizers, which want the plain calls, nor without optimising.
if(NOT PICDL_SANITIZE AND NOT PICDL_FUZZ)
  add_compile_definitions($<$<NOT:$<CONFIG:Debug>>:_FORTIFY_SOURCE=2>)
endif()
add_link_options(-Wl,-z,now)

# The runtimes: the stand-in PC, its Linux host, the simulated camera; the
# serial driver, the one part of the system that is the same in every
# program; the Linux assembly, which alone puts a system and a runtime
# together.
add_subdirectory(pc)
add_subdirectory(linux)
add_subdirectory(sim)
add_subdirectory(serial)
add_subdirectory(wiring)
add_subdirectory(linuxmain)
add_subdirectory(picdl-camera)

# The four programs: a system over the Linux assembly.
picdl_programs(picdl_linux_startup ${PICDL_USER_BIN_DIR})
