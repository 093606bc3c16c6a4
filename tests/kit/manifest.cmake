# Fails the build when an image does not carry the exe's manifest byte for
# byte: shellprobe.exe answers for RavelindReset.exe only while Windows runs
# both with the same manifest, and so the same code page.
#
#   cmake -DIMAGE=<exe> -DMANIFEST=<RavelindReset.manifest> -P manifest.cmake
file(READ ${IMAGE} image HEX)
file(READ ${MANIFEST} manifest HEX)
string(HEX "UTF-8</activeCodePage>" setting)
string(FIND "${manifest}" "${setting}" in_manifest)
string(FIND "${image}" "${manifest}" in_image)
if(in_manifest EQUAL -1 OR in_image EQUAL -1)
  file(REMOVE ${IMAGE})
  message(FATAL_ERROR "${IMAGE} does not carry ${MANIFEST} with its UTF-8 code page setting")
endif()
