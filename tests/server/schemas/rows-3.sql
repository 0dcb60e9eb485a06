-- Rows of the tables step 3 made: a day of the study calendar and practice answers.
INSERT INTO study_days (user_id, day, seconds, runs) VALUES (10001, 19675, 300, 2);
INSERT INTO practice (user_id, book_id, question_id, right_count, wrong_count, overtime)
  VALUES (10001, 30001, 30001001, 2, 1, 0);
