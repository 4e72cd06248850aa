# The GETF benchmark runs the central-server simulator in-process.
target_link_libraries(access_bench PRIVATE tslserversim)
