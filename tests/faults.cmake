trovander_test(test_faults_rebuild LABELS faults)
trovander_test(test_faults_store LABELS faults)
# A process that holds a lock on an index, for the tests above.
add_executable(trovander-lock lock_holder.cpp)
target_link_libraries(trovander-lock PRIVATE trovander_core)
set_target_properties(trovander-lock PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
add_dependencies(test_faults_store trovander-lock trovander-index)
trovander_test(test_faults_names LABELS faults)
trovander_test(test_faults_open LABELS faults)
trovander_test(test_faults_start LABELS faults)
trovander_test(test_faults_index LABELS faults)
add_dependencies(test_faults_index trovander-index trovander-mkdb)
# Each tool's bad command lines, and trovander-index over roots that overlap.
trovander_test(test_faults_tools LABELS faults)
add_dependencies(test_faults_tools trovander-index trovander-mkdb trovander-open)
trovander_test(test_faults_live LABELS faults)
# The same faults as an ordinary user, when the suite runs as root: per-folder watches from the user's
# budget, and a folder shut by chmod really unreadable.
add_test(NAME test_faults_live_user
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/as_ordinary_user.sh $<TARGET_FILE:test_faults_live>)
set_tests_properties(test_faults_live_user PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen" LABELS faults SKIP_RETURN_CODE 77 TIMEOUT 900)
