# The installed program, started from a read-only prefix; two copies on one index.
add_test(NAME test_install COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${CMAKE_BINARY_DIR})
set_tests_properties(test_install PROPERTIES LABELS install TIMEOUT 300)
# What every program answers to --help, --version and arguments it does not take.
trovander_test(test_command_line LABELS install)
# The Debian package: lintian, its contents and manual pages, and each packaged program's command line.
add_test(NAME test_package COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/package_test.sh ${CMAKE_BINARY_DIR}
                                   ${PROJECT_VERSION})
set_tests_properties(test_package PROPERTIES LABELS install TIMEOUT 600)
