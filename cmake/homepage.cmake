# The program's home page is also where its source is published: the Debian
# package, the metainfo, the Windows notices, read-me, installer links and
# signature all name it. brevanti_homepage_placeholder(URL OUT) sets OUT to
# why URL cannot be a release's address, or to "" when it can.
function(brevanti_homepage_placeholder url out)
  set(why "")
  string(TOLOWER "${url}" lower)
  if(NOT lower MATCHES "^https://([a-z0-9.-]+)(:[0-9]+)?(/[^ ]*)?$")
    set(why "it is no https:// address")
  else()
    set(host "${CMAKE_MATCH_1}")
    # Names reserved for examples, tests and this machine (RFC 2606, 6761),
    # and words that mark an address still to be filled in.
    if(host MATCHES "(^|\\.)example\\.(com|net|org)$" OR host MATCHES "\\.(example|invalid|test|localhost|local)$"
       OR host STREQUAL "localhost")
      set(why "${host} is reserved for examples and tests, no one publishes there")
    elseif(NOT host MATCHES "\\.")
      set(why "${host} is no name on the internet")
    elseif(lower MATCHES "placeholder|changeme|change-me|todo|fixme|your-?(org|domain|name)")
      set(why "it reads as a placeholder")
    endif()
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()
