# Debian package of the window program, the command-line program and the
# desktop files:  cmake --build --preset release --target package
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quadrata)
set(CPACK_PACKAGE_VENDOR "The Quadrata developers")
set(CPACK_PACKAGE_CONTACT "The Quadrata developers <quadrata@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Straighten and cut out photographs")
set(CPACK_PACKAGE_DESCRIPTION
    "Quadrata turns a photograph of a document, a painting or a facade taken at an angle into an upright, square picture, and saves it as a JPEG that keeps the photo's Exif data. quadrata-cli applies the same correction to batches from the command line.")
set(CPACK_PACKAGE_HOMEPAGE_URL "https://github.com/quadrata/quadrata")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Japanese menu captions need a CJK font.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-ipafont-gothic | fonts-noto-cjk")
include(CPack)
