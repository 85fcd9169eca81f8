# Subtitles: parsing a two-hour SRT, a 20 MB karaoke ASS and a 5 MB WebVTT file (from reading the bytes to
# cues), loading a translation's source cues from such files (with the longest step of the UI thread
# meanwhile), and detecting the subtitles of a video in a folder of 10,000 files.
ovra_add_bench(subtitles_bench SOURCES ${CMAKE_CURRENT_LIST_DIR}/subtitles_bench.cpp LIBS app_subtitles_domain app_subtitles_ai_domain)
