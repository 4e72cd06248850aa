target_link_libraries(pjl_fuzz PRIVATE saplink)
