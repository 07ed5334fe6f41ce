# The tests that run longest in the checked builds, with about how many
# seconds each takes there on two cores (the longer of the address- and the
# thread-sanitizer pass). A fresh build has no times of its own, and ctest
# would start its tests in their order; these start first instead, longest
# first, so that no long test is left running alone at the end of a pass
# (tst_player, started late, ended the thread-sanitizer pass alone for
# three minutes). A test missing here only starts in its turn.
set(VANTOR_TEST_COSTS
  tst_player            175
  tst_e2e_launch        150
  tst_adapter_contract  130
  tst_e2e_cut_catalogue  80
  tst_e2e_devices        60
  tst_e2e_alarm_video    60
  tst_backup_larder3     55
  tst_e2e_record_full    60
  tst_e2e_live           45
  tst_e2e_plans          65
  tst_e2e_client         35
  tst_hostile_devices    35
  tst_live_module        30
  tst_devsim             40
)

# vantor_test_cost(<test>): sets the test's COST from the table above.
function(vantor_test_cost name)
  list(FIND VANTOR_TEST_COSTS ${name} _at)
  if(_at GREATER_EQUAL 0)
    math(EXPR _at "${_at} + 1")
    list(GET VANTOR_TEST_COSTS ${_at} _cost)
    set_tests_properties(${name} PROPERTIES COST ${_cost})
  endif()
endfunction()
