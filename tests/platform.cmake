# Platform pieces that are plain code, tested here although their users are the Windows backends.
trovander_test(test_platform_text)
# The one pool of threads that every parallel piece of work runs on.
trovander_test(test_work_pool)
# The system's folder watch, on a real temporary tree.
trovander_test(test_folder_watch)
