-- What a database of any of these schemas may hold; the same SQL for both engines. The
-- password of lucy_old is Secret123 (salt a1b2c3, verifier of 1000 rounds).
INSERT INTO users (name, phone, salt, verifier, verifier_salt, iterations, nickname, created,
                   first_login, last_login_day, login_days, login_point, study_sec, valid_sec,
                   click_times, right_click, book_id)
  VALUES ('lucy_old', '13800000001', 'a1b2c3',
          'a6cdc783689a576d0e5a9862f4826156291d4de22a24dc9545348126d77231a9', 'f00dfeed', 1000,
          '露西', 1700000000, 1700000100, 19675, 3, 15, 600, 580, 40, 31, 10001);
INSERT INTO user_books (user_id, book_id, expire) VALUES (10001, 10001, 1900000000);
INSERT INTO user_books (user_id, book_id, expire) VALUES (10001, 20001, NULL);
INSERT INTO records (user_id, book_id, lesson_id, box_id, study_loop, right_count, wrong_count,
                     overtime, question_status, study_time)
  VALUES (10001, 30001, 3000101, 4, 0, 5, 1, 0, '30001001,1,0,0;', 1700000200);
INSERT INTO records (user_id, book_id, lesson_id, box_id, study_loop, right_count, wrong_count,
                     overtime, question_status, study_time)
  VALUES (10001, 10001, 1000102, 6, 1, 9, 0, 2, '', 1700000250);
INSERT INTO codes (purpose, key, code_hash, expires, tries) VALUES ('forget', '10001', 'x', 1700000900, 1);
INSERT INTO outbox (time, phone, text) VALUES (1700000300, '13800000001', '【Quorlix语法版】您的验证码是123456，10分钟内有效。');
INSERT INTO reports (time, user_id, content) VALUES (1700000400, 10001, '第3题的答案有误');
INSERT INTO data_files (name, hash, time) VALUES ('g_book.dat', 'abc', 1700000000);
