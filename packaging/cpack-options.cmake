# Read by cpack for each package it makes. The Debian files (component
# "debian") go into the .deb only, in one package with everything else;
# LICENSE and CHANGELOG.md (component "upstream") into every package but the
# .deb, whose copyright file holds the licence and changelog.gz the history.
if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
  set(CPACK_COMPONENTS_ALL Unspecified debian)
endif()
