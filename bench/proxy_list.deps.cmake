# The offline LIST and the trap receiver live in the proxy's library; the tree builder writes
# the signed list of the container.
target_link_libraries(proxy_list_bench PRIVATE tslproxy tslsimtree_lib)
