# AI subtitles: installing a 256 MiB model package from the loopback TLS server (download, SHA-256 and
# unpacking throughput, peak memory), and the tokenizer's encodeText over 10,000 lines with a 32,000-piece
# vocabulary.
ovra_add_bench(subtitles_ai_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/subtitles_ai_bench.cpp
  LIBS app_subtitles_ai_domain ovra_test_package_server Qt6::Network)
