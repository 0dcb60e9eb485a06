-- The schema steps of the SQLite databases as each was released, verbatim: a database at
-- version N took steps 1 to N. Never edit a step here; a new one is added at the end.
-- step 1
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL UNIQUE,
  phone TEXT NOT NULL DEFAULT '',
  salt TEXT NOT NULL,
  verifier TEXT NOT NULL,
  verifier_salt TEXT NOT NULL,
  iterations INTEGER NOT NULL,
  nickname TEXT NOT NULL DEFAULT '',
  sex INTEGER NOT NULL DEFAULT 0,
  birthday TEXT NOT NULL DEFAULT '',
  company TEXT NOT NULL DEFAULT '',
  intro TEXT NOT NULL DEFAULT '',
  user_group INTEGER NOT NULL DEFAULT 3,
  log_level INTEGER NOT NULL DEFAULT 4,
  sound INTEGER NOT NULL DEFAULT 1,
  book_id INTEGER NOT NULL DEFAULT 0,
  created INTEGER NOT NULL,
  first_login INTEGER NOT NULL DEFAULT 0,
  last_login_day INTEGER NOT NULL DEFAULT 0,
  login_days INTEGER NOT NULL DEFAULT 0,
  login_point INTEGER NOT NULL DEFAULT 0,
  active_time INTEGER NOT NULL DEFAULT 0,
  online_until INTEGER NOT NULL DEFAULT 0,
  study_sec INTEGER NOT NULL DEFAULT 0,
  valid_sec INTEGER NOT NULL DEFAULT 0,
  click_times INTEGER NOT NULL DEFAULT 0,
  right_click INTEGER NOT NULL DEFAULT 0,
  wrong_click INTEGER NOT NULL DEFAULT 0,
  outtime_times INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS users_phone ON users(phone) WHERE phone <> '';
CREATE TABLE IF NOT EXISTS user_books (
  user_id INTEGER NOT NULL REFERENCES users(id),
  book_id INTEGER NOT NULL,
  expire INTEGER,
  PRIMARY KEY (user_id, book_id)
);
CREATE TABLE IF NOT EXISTS records (
  user_id INTEGER NOT NULL REFERENCES users(id),
  book_id INTEGER NOT NULL,
  lesson_id INTEGER NOT NULL,
  box_id INTEGER NOT NULL,
  study_loop INTEGER NOT NULL,
  right_count INTEGER NOT NULL,
  wrong_count INTEGER NOT NULL,
  overtime INTEGER NOT NULL,
  question_status TEXT NOT NULL,
  study_time INTEGER NOT NULL,
  PRIMARY KEY (user_id, book_id, lesson_id)
);
CREATE TABLE IF NOT EXISTS codes (
  purpose TEXT NOT NULL,
  key TEXT NOT NULL,
  code_hash TEXT NOT NULL,
  expires INTEGER NOT NULL,
  tries INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY (purpose, key)
);
CREATE TABLE IF NOT EXISTS outbox (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  phone TEXT NOT NULL,
  text TEXT NOT NULL
);
CREATE INDEX IF NOT EXISTS outbox_phone ON outbox(phone, time);
CREATE TABLE IF NOT EXISTS reports (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  time INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  content TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS data_files (
  name TEXT PRIMARY KEY,
  hash TEXT NOT NULL,
  time INTEGER NOT NULL
);
-- Account numbers start at a recognisable five-digit value.
INSERT INTO sqlite_sequence(name, seq)
  SELECT 'users', 10000 WHERE NOT EXISTS (SELECT 1 FROM sqlite_sequence WHERE name = 'users');
-- step 2
ALTER TABLE users ADD COLUMN cred_version INTEGER NOT NULL DEFAULT 0;
-- step 3
CREATE TABLE study_days (
  user_id INTEGER NOT NULL REFERENCES users(id),
  day INTEGER NOT NULL,
  seconds INTEGER NOT NULL,
  runs INTEGER NOT NULL,
  PRIMARY KEY (user_id, day)
);
CREATE TABLE practice (
  user_id INTEGER NOT NULL REFERENCES users(id),
  book_id INTEGER NOT NULL,
  question_id INTEGER NOT NULL,
  right_count INTEGER NOT NULL,
  wrong_count INTEGER NOT NULL,
  overtime INTEGER NOT NULL,
  PRIMARY KEY (user_id, book_id, question_id)
);
-- step 4
CREATE TABLE applied_runs (
  user_id INTEGER NOT NULL REFERENCES users(id),
  run_id TEXT NOT NULL,
  box_kept INTEGER NOT NULL,
  applied INTEGER NOT NULL,
  PRIMARY KEY (user_id, run_id)
);
