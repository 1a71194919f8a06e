# cmake -DINPUT=<file> -DSTAMP=<file> -P ContentStamp.cmake
# Writes the SHA-256 of INPUT into STAMP, touching STAMP only when the hash changed: a build that depends on
# STAMP then follows INPUT's content, not its date (a package may install a file under an old date).
file(SHA256 "${INPUT}" hash)
set(previous "")
if(EXISTS "${STAMP}")
  file(READ "${STAMP}" previous)
endif()
if(NOT previous STREQUAL hash)
  file(WRITE "${STAMP}" "${hash}")
endif()
