-- Rows of the table step 4 made: a run of the app already applied.
INSERT INTO applied_runs (user_id, run_id, box_kept, applied) VALUES (10001, 'run-7f3a', 1, 1700000250);
