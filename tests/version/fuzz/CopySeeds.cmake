# Copies the version fixtures (libraries, DLLs, bare blocks) from FROM into the seed folder TO.
file(GLOB seeds ${FROM}/*.so ${FROM}/*.dll ${FROM}/*.bin ${FROM}/*.o ${FROM}/*.txt)
file(COPY ${seeds} DESTINATION ${TO})
