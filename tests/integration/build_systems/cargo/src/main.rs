extern "C" {
    fn kv_twice(x: i32) -> i32;
    fn kv_square(x: i32) -> i32;
}

fn main() {
    let (twice, square) = unsafe { (kv_twice(21), kv_square(7)) };
    println!("kvcalc: twice 21 is {}, 7 squared is {}", twice, square);
}
