# The file format is the same on both systems: numora-sim.exe plays the built-in session
# under Wine and writes its store, numora-sim.exe report reads it back as JSON, and the
# build machine's own sqlite3 opens the same file and must see the same rows.
#   cmake -DSIM=numora-sim.exe -DEMULATOR=wine -DSQLITE3=/usr/bin/sqlite3 -DWORK_DIR=...
#         -P sqlite3_cross_check.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
# Wine's drive Z: is the build machine's root.
set(run_dir "Z:${WORK_DIR}/run")
set(database ${WORK_DIR}/run/data/gndd-statistics.db)

function(run_checked output)
  execute_process(COMMAND ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}):\n${out}\n${err}")
  endif()
  string(REPLACE "\r\n" "\n" out "${out}")
  string(STRIP "${out}" out)
  set(${output} "${out}" PARENT_SCOPE)
endfunction()

function(expect_equal what windows linux)
  if(NOT "${windows}" STREQUAL "${linux}")
    message(SEND_ERROR "${what}: the Windows report has \"${windows}\", sqlite3 reads \"${linux}\"")
  endif()
endfunction()

run_checked(ignored ${EMULATOR} ${SIM} --run-dir ${run_dir})
run_checked(report ${EMULATOR} ${SIM} report ${run_dir}/data --json)
run_checked(integrity ${SQLITE3} ${database} "PRAGMA integrity_check")
expect_equal("integrity" "ok" "${integrity}")

# Every table's row count, as the report counts them.
foreach(pair sessions:sessions device_reports:device_reports events:events data_files:data_files
             uploads:uploads batches:batches)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 key)
  list(GET pair 1 table)
  string(JSON count GET "${report}" counts ${key})
  run_checked(rows ${SQLITE3} ${database} "SELECT count(*) FROM ${table}")
  expect_equal("rows of ${table}" "${count}" "${rows}")
endforeach()
string(JSON unposted GET "${report}" counts unposted)
run_checked(rows ${SQLITE3} ${database}
            "SELECT (SELECT count(*) FROM events WHERE batch_id IS NULL)
                  + (SELECT count(*) FROM device_reports WHERE batch_id IS NULL)
                  + (SELECT count(*) FROM data_files WHERE batch_id IS NULL)")
expect_equal("rows not yet posted" "${unposted}" "${rows}")

# The session's texts, the batch and the data file's checksum.
set(session_fields "")
foreach(field channel_id version language app_key_fingerprint process_id)
  string(JSON value GET "${report}" sessions 0 ${field})
  list(APPEND session_fields "${value}")
endforeach()
list(JOIN session_fields "|" session_fields)
run_checked(session ${SQLITE3} ${database}
            "SELECT channel_id, version, language, app_key_fingerprint, process_id FROM sessions")
expect_equal("the session" "${session_fields}" "${session}")
string(JSON batch_file GET "${report}" batches 0 file)
string(JSON batch_rows GET "${report}" batches 0 rows)
run_checked(batch ${SQLITE3} ${database} "SELECT file_name, row_count FROM batches")
expect_equal("the batch" "${batch_file}|${batch_rows}" "${batch}")
string(JSON sha256 GET "${report}" data_files 0 sha256)
run_checked(stored_sha256 ${SQLITE3} ${database} "SELECT sha256 FROM data_files")
expect_equal("the data file's SHA-256" "${sha256}" "${stored_sha256}")

# Every event by ID and code, as many times as it was recorded.
string(JSON groups LENGTH "${report}" events)
set(events "")
math(EXPR last "${groups} - 1")
foreach(i RANGE ${last})
  string(JSON id GET "${report}" events ${i} event_id)
  string(JSON code GET "${report}" events ${i} event_code)
  string(JSON times GET "${report}" events ${i} count)
  foreach(n RANGE 1 ${times})
    list(APPEND events "${id}/${code}")
  endforeach()
endforeach()
list(SORT events)
list(JOIN events "," events)
run_checked(stored_events ${SQLITE3} ${database}
            "SELECT group_concat(e, ',') FROM (SELECT event_id || '/' || event_code AS e
                                             FROM events ORDER BY e)")
expect_equal("the events" "${events}" "${stored_events}")
