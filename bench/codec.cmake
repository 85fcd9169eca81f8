# Encode and decode of a snapshot-sized value through the channel codec.
ovra_add_bench(codec_bench SOURCES codec_bench.cpp LIBS ovra_embedding)
