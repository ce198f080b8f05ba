# SPDX-License-Identifier: MIT
#
# Writes to OUT an SPDX 2.3 document (JSON) of the program PROGRAM, which
# the binary archive holds as NAME: its name, VERSION, licence and checksum, and
# each part that the link took into it, as the linker's map MAP names them
# (an archive that it took no member of is none),
# grouped by the Debian package that installed them, with its version as
# dpkg has it here; where dpkg does not say, each part is a package of its
# own, of version NOASSERTION. A static executable
# hides what it is made of from scanners; this says it. Dated DATE at
# midnight UTC, or SOURCE_DATE_EPOCH where that is set, so that it is the
# same bytes wherever it is made.
#
#   cmake -D PROGRAM=FILE -D NAME=PATH -D MAP=FILE -D VERSION=V -D DATE=YYYY-MM-DD
#         -D OUT=FILE -P release/sbom.cmake
cmake_minimum_required(VERSION 3.25)

# A JSON string of the text.
function(json out text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

# What dpkg-query prints for its arguments, or nothing where it fails or is
# missing.
function(dpkg out)
  execute_process(COMMAND dpkg-query ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE said
                  ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    set(said "")
  endif()
  set(${out} "${said}" PARENT_SCOPE)
endfunction()

# The files that the link took from outside the build, in the map's order:
# each object it loaded, and each archive that it took a member of, with
# how many, as the map's list of the members it took says.
file(STRINGS "${MAP}" map)
set(members "")
set(taking FALSE)
set(loaded "")
foreach(line IN LISTS map)
  if(line MATCHES "^Archive member included")
    set(taking TRUE)
  elseif(line MATCHES "^[A-Z]")
    set(taking FALSE)
  endif()
  if(taking AND line MATCHES "^(/[^(]+)\\(")
    file(REAL_PATH "${CMAKE_MATCH_1}" archive)
    list(APPEND members "${archive}")
  elseif(line MATCHES "^LOAD (/.*)$")
    file(REAL_PATH "${CMAKE_MATCH_1}" part)
    list(APPEND loaded "${part}")
  endif()
endforeach()
set(packages "")
foreach(part IN LISTS loaded)
  set(taken "${part}")
  if(part MATCHES "\\.a$")
    set(count 0)
    foreach(archive IN LISTS members)
      if(archive STREQUAL part)
        math(EXPR count "${count} + 1")
      endif()
    endforeach()
    if(count EQUAL 0)
      continue()  # searched, and nothing taken
    endif()
    set(taken "${part} (${count} members)")
  endif()
  dpkg(owner --search "${part}")
  string(REGEX REPLACE ":.*" "" owner "${owner}")
  if(owner STREQUAL "")
    set(owner "${part}")  # a part of no known package stands for itself
  endif()
  string(MAKE_C_IDENTIFIER "${owner}" key)
  if(NOT owner IN_LIST packages)
    list(APPEND packages "${owner}")
    set(files_${key} "")
  endif()
  list(APPEND files_${key} "${taken}")
endforeach()

file(SHA256 "${PROGRAM}" sum)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  string(TIMESTAMP created "%Y-%m-%dT%H:%M:%SZ" UTC)  # which takes SOURCE_DATE_EPOCH
else()
  set(created "${DATE}T00:00:00Z")
endif()
set(name listen-address-${VERSION}-linux-x86_64)

json(version "${VERSION}")
json(fileName "${NAME}")
set(described "    {
      \"SPDXID\": \"SPDXRef-Package-listen-address\",
      \"name\": \"listen-address\",
      \"versionInfo\": ${version},
      \"packageFileName\": ${fileName},
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"checksums\": [{\"algorithm\": \"SHA256\", \"checksumValue\": \"${sum}\"}],
      \"licenseConcluded\": \"MIT\",
      \"licenseDeclared\": \"MIT\",
      \"copyrightText\": \"NOASSERTION\",
      \"primaryPackagePurpose\": \"APPLICATION\"
    }")
set(relationships "    {\"spdxElementId\": \"SPDXRef-DOCUMENT\", \"relationshipType\": \"DESCRIBES\", \"relatedSpdxElement\": \"SPDXRef-Package-listen-address\"}")
set(index 0)
foreach(owner IN LISTS packages)
  math(EXPR index "${index} + 1")
  string(MAKE_C_IDENTIFIER "${owner}" key)
  set(packageVersion "")
  set(packageName "${owner}")
  if(IS_ABSOLUTE "${owner}")
    get_filename_component(packageName "${owner}" NAME)
  else()
    dpkg(packageVersion --show "--showformat=\${Version}" "${owner}")
  endif()
  if(packageVersion STREQUAL "")
    set(packageVersion NOASSERTION)
  endif()
  json(ownerName "${packageName}")
  json(packageVersion "${packageVersion}")
  list(JOIN files_${key} ", " parts)
  json(parts "linked in: ${parts}")
  string(APPEND described ",
    {
      \"SPDXID\": \"SPDXRef-Package-${index}\",
      \"name\": ${ownerName},
      \"versionInfo\": ${packageVersion},
      \"downloadLocation\": \"NOASSERTION\",
      \"filesAnalyzed\": false,
      \"licenseConcluded\": \"NOASSERTION\",
      \"licenseDeclared\": \"NOASSERTION\",
      \"copyrightText\": \"NOASSERTION\",
      \"primaryPackagePurpose\": \"LIBRARY\",
      \"comment\": ${parts}
    }")
  string(APPEND relationships ",
    {\"spdxElementId\": \"SPDXRef-Package-listen-address\", \"relationshipType\": \"STATIC_LINK\", \"relatedSpdxElement\": \"SPDXRef-Package-${index}\"}")
endforeach()

file(WRITE "${OUT}" "{
  \"spdxVersion\": \"SPDX-2.3\",
  \"dataLicense\": \"CC0-1.0\",
  \"SPDXID\": \"SPDXRef-DOCUMENT\",
  \"name\": \"${name}\",
  \"documentNamespace\": \"https://spdx.org/spdxdocs/${name}-${sum}\",
  \"creationInfo\": {
    \"created\": \"${created}\",
    \"creators\": [\"Tool: listen-address-release-sbom-${VERSION}\"]
  },
  \"packages\": [
${described}
  ],
  \"relationships\": [
${relationships}
  ]
}
")
