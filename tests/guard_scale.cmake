# kesta_guard_scale_milli(<text> <out>): the factor KESTA_TEST_GUARD_SCALE's
# text gives, in thousandths, read as support/runaway_guard.cpp reads it:
# digits with an optional fraction (its first three digits count), above 0
# and at most 1000; -1 for anything else. Included when the tests are
# configured and by CTest when it starts (the limits of the tests).
function(kesta_guard_scale_milli text out)
  set(milli -1)
  if(text MATCHES "^([0-9]+)(\\.([0-9]*))?$")
    set(whole "${CMAKE_MATCH_1}")
    set(fraction "${CMAKE_MATCH_3}000")
    string(SUBSTRING "${fraction}" 0 3 fraction)
    string(REGEX REPLACE "^0+([0-9])" "\\1" whole "${whole}")
    string(REGEX REPLACE "^0+([0-9])" "\\1" fraction "${fraction}")
    string(LENGTH "${whole}" digits)
    if(digits LESS_EQUAL 4)
      math(EXPR total "${whole} * 1000 + ${fraction}")
      if(total GREATER 0 AND total LESS_EQUAL 1000000)
        set(milli ${total})
      endif()
    endif()
  endif()
  set(${out} ${milli} PARENT_SCOPE)
endfunction()
