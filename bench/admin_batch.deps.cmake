find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(admin_batch_bench PRIVATE tsladminui Qt6::Widgets)
