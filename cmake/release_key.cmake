# The release key and namespace that one-click updates check signatures
# against. The key is an OpenSSH Ed25519 public-key line,
# "ssh-ed25519 <68 base64 characters> [comment]" (the base64 is the SSH blob
# of the type "ssh-ed25519" and 32 key bytes, so its first 25 characters are
# fixed); an empty key switches one-click updates off. The namespace is 22
# printable ASCII characters. Only public keys belong here: the private half
# never enters the repository or the build.
#
# Also runs as a script, for the tests:
#   cmake -DQ9_RELEASE_KEY=... -DQ9_RELEASE_NAMESPACE=... -P cmake/release_key.cmake

function(q9_check_release_settings key name_space)
  if(NOT key STREQUAL "")
    string(REPEAT "[A-Za-z0-9+/]" 42 tail)
    # The 26th character holds the blob's last two fixed bits (zero) and the
    # key's first four: one of A to P. As in the launcher's own reader, one
    # more character (whose six bits make no byte) and padding are accepted.
    set(pattern "^[ \t]*ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI[A-P]${tail}[A-Za-z0-9+/]?=?=?([ \t].*)?$")
    if(NOT key MATCHES "${pattern}")
      message(FATAL_ERROR "Q9_RELEASE_KEY is not an OpenSSH Ed25519 public-key line "
                          "(\"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI... comment\"): \"${key}\"")
    endif()
    if(key MATCHES "[\"\\\\]" OR NOT key MATCHES "^[ -~\t]*$")
      message(FATAL_ERROR "Q9_RELEASE_KEY may hold only printable ASCII without '\"' or '\\': \"${key}\"")
    endif()
  endif()
  string(LENGTH "${name_space}" length)
  if(NOT length EQUAL 22 OR NOT name_space MATCHES "^[!-~]*$" OR name_space MATCHES "[\"\\\\]")
    message(FATAL_ERROR "Q9_RELEASE_NAMESPACE must be 22 printable ASCII characters without blanks, '\"' or '\\' "
                        "(like q9port-release-sums@v1): \"${name_space}\"")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  q9_check_release_settings("${Q9_RELEASE_KEY}" "${Q9_RELEASE_NAMESPACE}")
endif()
