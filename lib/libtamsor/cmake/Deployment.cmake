# Online-service addresses and keys are values of the deployment, never of the source. Each is
# empty by default, which switches off the feature that needs it.
set(RIGWRIGHT_PRESET_SERVICE_HOST "" CACHE STRING "https scheme and host of the preset library service")
set(RIGWRIGHT_ACCOUNT_SERVICE_HOST "" CACHE STRING "https scheme and host of the account service (update check)")
set(RIGWRIGHT_ACCOUNT_PORTAL_URL "" CACHE STRING "https root URL of the account web portal, ending in /")
set(RIGWRIGHT_CRASH_REPORT_HOST "" CACHE STRING "https scheme and host of the crash-report service")
set(RIGWRIGHT_CRASH_REPORT_PROJECT_ID "" CACHE STRING "Project identifier of the crash-report service (six digits)")
set(RIGWRIGHT_CRASH_REPORT_KEY "" CACHE STRING "Client key of the crash-report service (32 lower-case hexadecimal digits)")

function(_rw_check_deployment_value name regex form)
  if(NOT "${${name}}" STREQUAL "" AND NOT "${${name}}" MATCHES "${regex}")
    message(FATAL_ERROR "${name} must be ${form}, or empty; it is \"${${name}}\"")
  endif()
endfunction()
_rw_check_deployment_value(RIGWRIGHT_PRESET_SERVICE_HOST "^https://[A-Za-z0-9.:-]+$" "https://<host> without a path")
_rw_check_deployment_value(RIGWRIGHT_ACCOUNT_SERVICE_HOST "^https://[A-Za-z0-9.:-]+$" "https://<host> without a path")
_rw_check_deployment_value(RIGWRIGHT_ACCOUNT_PORTAL_URL "^https://[^\"\\\\ ]+/$" "an https URL ending in /")
_rw_check_deployment_value(RIGWRIGHT_CRASH_REPORT_HOST "^https://[A-Za-z0-9.:-]+$" "https://<host> without a path")
_rw_check_deployment_value(RIGWRIGHT_CRASH_REPORT_PROJECT_ID "^[0-9][0-9][0-9][0-9][0-9][0-9]$" "six decimal digits")
_rw_check_deployment_value(RIGWRIGHT_CRASH_REPORT_KEY "^[0-9a-f]+$" "32 lower-case hexadecimal digits")
string(LENGTH "${RIGWRIGHT_CRASH_REPORT_KEY}" _rw_key_length)
if(NOT _rw_key_length EQUAL 0 AND NOT _rw_key_length EQUAL 32)
  message(FATAL_ERROR "RIGWRIGHT_CRASH_REPORT_KEY must have 32 hexadecimal digits, or be empty")
endif()

# The public key that signed cells are checked against: a PEM SubjectPublicKeyInfo file of an RSA
# 2048-bit key. Empty keeps the key built into the source (lib/libtamsor/src/deployment/cell_signature_key.cpp).
set(RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_FILE "" CACHE FILEPATH "PEM public key that verifies signed cells (empty: built-in key)")
set(RIGWRIGHT_HAS_CELL_SIGNATURE_PUBLIC_KEY 0)
set(RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_TEXT "")
if(NOT RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_FILE STREQUAL "")
  file(READ "${RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_FILE}" _rw_public_key)
  string(REPLACE "\r" "" _rw_public_key "${_rw_public_key}")
  if(NOT _rw_public_key MATCHES "^-----BEGIN PUBLIC KEY-----\n[A-Za-z0-9+/=\n]+-----END PUBLIC KEY-----\n?$")
    message(FATAL_ERROR "RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_FILE must hold one PEM \"PUBLIC KEY\" block")
  endif()
  if(NOT _rw_public_key MATCHES "\n$")
    string(APPEND _rw_public_key "\n")
  endif()
  string(REPLACE "\n" "\\n" RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_TEXT "${_rw_public_key}")
  set(RIGWRIGHT_HAS_CELL_SIGNATURE_PUBLIC_KEY 1)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${RIGWRIGHT_CELL_SIGNATURE_PUBLIC_KEY_FILE}")
endif()

set(TAMSOR_GENERATED_DIR "${CMAKE_CURRENT_BINARY_DIR}/generated")
configure_file("${CMAKE_CURRENT_LIST_DIR}/deployment_config.h.in" "${TAMSOR_GENERATED_DIR}/tamsor/deployment_config.h" @ONLY)

# Identity of the build: the maker's web domain, its support mailbox, and the source revision that
# crash reports carry (40 zeros when the source is not a git checkout).
set(RIGWRIGHT_ORGANIZATION_DOMAIN "kestrune.com" CACHE STRING "The maker's web domain")
set(RIGWRIGHT_SUPPORT_EMAIL "support@kestrune.com" CACHE STRING "Mailbox named when a crash report is saved")
execute_process(COMMAND git rev-parse HEAD WORKING_DIRECTORY "${PROJECT_SOURCE_DIR}"
  OUTPUT_VARIABLE RIGWRIGHT_BUILD_REVISION OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE _rw_git_result)
if(NOT _rw_git_result EQUAL 0 OR NOT RIGWRIGHT_BUILD_REVISION MATCHES "^[0-9a-f]+$")
  set(RIGWRIGHT_BUILD_REVISION "0000000000000000000000000000000000000000")
endif()
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_info.h.in" "${TAMSOR_GENERATED_DIR}/tamsor/build_info.h" @ONLY)
