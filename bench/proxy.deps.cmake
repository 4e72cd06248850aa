# The proxy benchmarks run the proxy's listener and the central-server simulator in-process.
target_link_libraries(proxy_bench PRIVATE tslproxy tslserversim)
