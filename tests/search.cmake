trovander_test(test_search_text)
trovander_test(test_search_model)
trovander_test(test_search_query)
trovander_test(test_search_window)
trovander_test(test_results_typing)
trovander_test(test_search_names)
trovander_test(test_file_info)
trovander_test(test_index_service)
trovander_test(test_live)
trovander_test(test_live_sequences)
# The same sequences as an ordinary user, when the suite runs as root: inotify alone, from the user's budget,
# and a folder that chmod locks is really unreadable.
add_test(NAME test_live_sequences_user
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/as_ordinary_user.sh $<TARGET_FILE:test_live_sequences>)
set_tests_properties(test_live_sequences_user PROPERTIES
  ENVIRONMENT "QT_QPA_PLATFORM=offscreen" SKIP_RETURN_CODE 77 TIMEOUT 900)
trovander_test(test_search_tool)
target_link_libraries(test_search_tool PRIVATE trovander_index_scan)
add_dependencies(test_search_tool trovander-search trovander-search-index)
