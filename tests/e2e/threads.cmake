# Runs with several worker threads against runs with one, on seeded level images (plain
# Python, without numpy).
vorrel_add_program_comparisons(threads ${CMAKE_CURRENT_LIST_DIR}/threads/compare_threads.py)
