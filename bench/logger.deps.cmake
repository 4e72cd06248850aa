# The logger benchmark writes the same lines through spdlog for comparison.
find_package(spdlog REQUIRED)
target_link_libraries(logger_bench PRIVATE spdlog::spdlog)
